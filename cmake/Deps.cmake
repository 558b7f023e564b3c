# Imported targets for the Debian packages the terminal builds on.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(RT_SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(RT_SDL_IMAGE REQUIRED IMPORTED_TARGET SDL_image)
pkg_check_modules(RT_SDL_TTF REQUIRED IMPORTED_TARGET SDL_ttf)
pkg_check_modules(RT_SDL_MIXER REQUIRED IMPORTED_TARGET SDL_mixer)
pkg_check_modules(RT_SDL_GFX REQUIRED IMPORTED_TARGET SDL_gfx)
pkg_check_modules(RT_PNG REQUIRED IMPORTED_TARGET libpng)

add_library(deps_sdl INTERFACE)
target_link_libraries(deps_sdl INTERFACE PkgConfig::RT_SDL Threads::Threads)
add_library(deps::sdl ALIAS deps_sdl)

add_library(deps_sdl_extra INTERFACE)
target_link_libraries(deps_sdl_extra INTERFACE
  PkgConfig::RT_SDL_IMAGE PkgConfig::RT_SDL_TTF PkgConfig::RT_SDL_MIXER PkgConfig::RT_SDL_GFX deps_sdl)
add_library(deps::sdl_extra ALIAS deps_sdl_extra)

add_library(deps_png INTERFACE)
target_link_libraries(deps_png INTERFACE PkgConfig::RT_PNG)
add_library(deps::png ALIAS deps_png)

find_library(RT_GUICHAN_LIB guichan REQUIRED)
find_library(RT_GUICHAN_SDL_LIB guichan_sdl REQUIRED)
add_library(deps_guichan INTERFACE)
target_link_libraries(deps_guichan INTERFACE ${RT_GUICHAN_SDL_LIB} ${RT_GUICHAN_LIB} deps_sdl_extra)
add_library(deps::guichan ALIAS deps_guichan)

find_library(RT_SDL_CONSOLE_LIB SDL_console REQUIRED)
add_library(deps_sdl_console INTERFACE)
target_include_directories(deps_sdl_console INTERFACE /usr/include/SDL_console)
target_link_libraries(deps_sdl_console INTERFACE ${RT_SDL_CONSOLE_LIB} deps_sdl_extra)
add_library(deps::sdl_console ALIAS deps_sdl_console)

find_library(RT_FBCLIENT_LIB fbclient REQUIRED)
add_library(deps_firebird INTERFACE)
target_link_libraries(deps_firebird INTERFACE ${RT_FBCLIENT_LIB} Threads::Threads)
add_library(deps::firebird ALIAS deps_firebird)

find_library(RT_XMLRPCPP_LIB xmlrpcpp REQUIRED)
add_library(deps_xmlrpcpp INTERFACE)
target_include_directories(deps_xmlrpcpp INTERFACE /usr/include/xmlrpcpp)
target_link_libraries(deps_xmlrpcpp INTERFACE ${RT_XMLRPCPP_LIB} Threads::Threads)
add_library(deps::xmlrpcpp ALIAS deps_xmlrpcpp)
