// Picture helpers: PNG saving, layers and polygon blits.
#include "framework/AppModule.h"

#include <SDL_image.h>
#include <png.h>
#include <csetjmp>
#include <cstdio>

namespace velmo {

// Filled and returned by CreateRect, and every call overwrites it, so a pointer kept from an
// earlier call sees the newest values. CreateRect2 fills the second rectangle, so two of them,
// such as a source and a destination for one blit, can be in use at once.
SDL_Rect GlobalRect = {0, 0, 0, 0};
SDL_Rect GlobalRect2 = {0, 0, 0, 0};

namespace {
// The picture of the file as read; null (and a line saying so) when it cannot be read.
SDL_Surface* ReadImage(const char* file) {
    // A null or empty name gives null without the error line; only a failed IMG_Load prints it.
    if (!file || !*file)
        return nullptr;
    SDL_Surface* loaded = IMG_Load(file);
    if (!loaded)
        printf("Error loading: %s\n", file);
    return loaded;
}
}  // namespace

SDL_Surface* TAppGuiModule::LoadImage(const char* file, int alphablend, int TransparentColor, int tR, int tG, int tB) {
    return ConvertLoadedImage(ReadImage(file), alphablend, TransparentColor, tR, tG, tB);
}

// Takes over the loaded surface: it is freed whatever the outcome. The caller owns only the
// returned display-format copy, which is null when the input is null or the conversion fails.
SDL_Surface* TAppGuiModule::ConvertLoadedImage(SDL_Surface* loaded, int alphablend, int TransparentColor, int tR,
                                               int tG, int tB) {
    if (!loaded)
        return nullptr;
    // The key colour uses only the low 8 bits of each of tR, tG and tB.
    if (TransparentColor)
        SDL_SetColorKey(loaded, SDL_SRCCOLORKEY, SDL_MapRGB(loaded->format, tR & 0xFF, tG & 0xFF, tB & 0xFF));
    // alphablend counts transparency, not opacity: the surface alpha is 255 minus it, so 64 gives
    // 191, and 0 turns surface alpha off at full opacity.
    if (alphablend)
        SDL_SetAlpha(loaded, SDL_SRCALPHA, (Uint8)((255 - alphablend) & 0xFF));
    else
        SDL_SetAlpha(loaded, 0, 255);
    // The alpha-keeping conversion is used only when the caller asked for neither a key nor a
    // blend and the picture itself brings an alpha channel or a colour key. Every other case
    // converts to the plain display format.
    const bool opaque = loaded->format->Amask == 0 && !(loaded->flags & SDL_SRCCOLORKEY);
    SDL_Surface* converted =
        (TransparentColor || alphablend || opaque) ? SDL_DisplayFormat(loaded) : SDL_DisplayFormatAlpha(loaded);
    SDL_FreeSurface(loaded);
    return converted;
}

SDL_Surface* TAppGuiModule::LoadImageWithAlpha(const char* file) {
    SDL_Surface* loaded = ReadImage(file);
    if (!loaded)
        return nullptr;
    // The surface alpha flag is cleared before the alpha-keeping conversion. Unlike
    // ConvertLoadedImage, no key or blend is applied and the alpha-keeping format is always used.
    SDL_SetAlpha(loaded, 0, 255);
    SDL_Surface* converted = SDL_DisplayFormatAlpha(loaded);
    SDL_FreeSurface(loaded);
    return converted;
}

namespace {

// Writes the picture with libpng, one row at a time: each row is converted
// to 24-bit RGB by SDL's blit into a one-row surface (what a whole 24-bit copy
// holds, without holding it). Kept apart from the caller so that the longjmp
// of libpng's error path skips no C++ destructors.
int WritePngRows(FILE* fp, SDL_Surface* picture, SDL_Surface* row) {
    // Returns -3 when libpng's structures cannot be made and -4 on a libpng error; the file stays
    // open for the caller to close.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return -3;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -3;
    }
    // setjmp returns a second time, nonzero, when libpng fails in a later call here; that path
    // frees both structures and reports -4.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -4;
    }
    png_init_io(png, fp);
    // Eight bits per channel, RGB without alpha, so no alpha of the picture reaches the file.
    png_set_IHDR(png, info, (png_uint_32)picture->w, (png_uint_32)picture->h, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    // The row surface stores each pixel as the value 0xRRGGBB in three bytes, which a
    // little-endian machine lays out blue first; png_set_bgr makes libpng read them in that order.
    png_set_bgr(png);
    for (int y = 0; y < picture->h; ++y) {
        SDL_Rect src{0, (Sint16)y, (Uint16)picture->w, 1};
        SDL_Rect dst{0, 0, 0, 0};
        // The blit converts one source row into the row surface's 24-bit format. The row is as
        // wide as the picture, so the blit fills it from x 0.
        SDL_BlitSurface(picture, &src, row, &dst);
        if (SDL_MUSTLOCK(row))
            SDL_LockSurface(row);
        png_write_row(png, (png_const_bytep)row->pixels);
        if (SDL_MUSTLOCK(row))
            SDL_UnlockSurface(row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

// Results: 0 written, -7 no image, -6 no file name, -2 no row surface, -3 the file or libpng's
// structures could not be made, -4 libpng failed or closing the file failed. Once the row exists,
// the image's key and surface alpha are set back on every path.
int TAppGuiModule::SavePNG(SDL_Surface* pImage, const char* FileName) {
    if (!pImage)
        return -7;
    if (!FileName || !*FileName)
        return -6;
    SDL_Surface* row = SDL_CreateRGBSurface(SDL_SWSURFACE, pImage->w, 1, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!row) {
        printf("OUT OF MEMORY!!!!\n");
        return -2;
    }
    // A plain copy: no colour key or surface alpha of the source applies.
    Uint32 flags = pImage->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY);
    // The alpha value and the key are saved even when their flags are off, so the restore below
    // gives back the same values.
    Uint8 alpha = pImage->format->alpha;
    Uint32 key = pImage->format->colorkey;
    SDL_SetAlpha(pImage, 0, 255);
    SDL_SetColorKey(pImage, 0, 0);

    int result = -3;
    FILE* fp = fopen(FileName, "wb");
    if (fp) {
        result = WritePngRows(fp, pImage, row);
        // A failing fclose turns only a success into -4; an earlier error code stays as it is.
        if (fclose(fp) != 0 && result == 0)
            result = -4;
    }
    if (flags & SDL_SRCALPHA)
        SDL_SetAlpha(pImage, SDL_SRCALPHA, alpha);
    else
        SDL_SetAlpha(pImage, 0, alpha);
    if (flags & SDL_SRCCOLORKEY)
        SDL_SetColorKey(pImage, SDL_SRCCOLORKEY, key);
    SDL_FreeSurface(row);
    return result;
}

// Returns a surface in the reference's pixel format, filled with tR, tG, tB at alpha 0 and keyed
// on that colour when transparent is nonzero. It is null on a null reference, a width or height of
// zero or less, or a failed allocation. The caller frees it.
SDL_Surface* TAppGuiModule::CreateLayer(SDL_Surface* pFormatReference, int width, int height, int transparent, int tR,
                                        int tG, int tB, int BitDepth) {
    if (!pFormatReference)
        return nullptr;
    if (width <= 0 || height <= 0)
        return nullptr;
    SDL_Surface* tmp =
        SDL_CreateRGBSurface(SDL_SRCALPHA, width, height, BitDepth, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (!tmp)
        return nullptr;
    SDL_Surface* layer = SDL_ConvertSurface(tmp, pFormatReference->format, SDL_SRCALPHA);
    SDL_FreeSurface(tmp);
    if (!layer)
        return nullptr;
    SDL_FillRect(layer, nullptr, SDL_MapRGBA(layer->format, tR & 0xFF, tG & 0xFF, tB & 0xFF, 0));
    if (transparent)
        SDL_SetColorKey(layer, SDL_SRCCOLORKEY, SDL_MapRGB(layer->format, tR & 0xFF, tG & 0xFF, tB & 0xFF));
    return layer;
}

SDL_Surface* TAppGuiModule::GetSlideFromImage(SDL_Surface* pSourceImage, int SlideWidth, int SlideHeight,
                                              int SlideIndex) {
    // The strip runs left to right when the slide height equals the clip height, and top to bottom
    // when the slide width equals the clip width; otherwise count stays 0 and every index is
    // refused. For a 320 by 64 clip with 64 by 64 slides, the strip is horizontal with five
    // slides, and index 2 starts at x 128.
    if (!pSourceImage || SlideIndex < 0 || SlideWidth <= 0 || SlideHeight <= 0)
        return nullptr;
    int w = pSourceImage->clip_rect.w;
    int h = pSourceImage->clip_rect.h;
    int count = 0;
    bool horizontal = false;
    if (SlideHeight == h) {
        horizontal = true;
        count = w / SlideWidth;
    } else if (SlideWidth == w) {
        count = h / SlideHeight;
    }
    if (SlideIndex >= count)
        return nullptr;
    // The layer is keyed on magenta (255, 0, 255), so slide pixels of that colour stay transparent
    // when the slide is drawn.
    SDL_Surface* layer = CreateLayer(pSourceImage, SlideWidth, SlideHeight, 1, 255, 0, 255, 16);
    if (!layer)
        return nullptr;
    SDL_Rect src;
    src.x = (Sint16)(horizontal ? SlideWidth * SlideIndex : 0);
    src.y = (Sint16)(horizontal ? 0 : SlideHeight * SlideIndex);
    src.w = (Uint16)SlideWidth;
    src.h = (Uint16)SlideHeight;
    SDL_Rect dst = {0, 0, 0, 0};
    Uint8 alpha = pSourceImage->format->alpha;
    bool hadAlpha = (pSourceImage->flags & SDL_SRCALPHA) != 0;
    // Surface alpha is off during the blit, so the slide's pixels are copied rather than blended
    // onto the layer's fill.
    SDL_SetAlpha(pSourceImage, 0, alpha);
    SDL_BlitSurface(pSourceImage, &src, layer, &dst);
    SDL_SetAlpha(pSourceImage, SDL_SRCALPHA, alpha);
    (void)hadAlpha;
    return layer;
}

SDL_Surface* TAppGuiModule::SubImage(SDL_Surface* pSrc, int x, int y, int w, int h) {
    if (!pSrc)
        return nullptr;
    // A width or height of zero or less makes CreateLayer return null. Parts of the rectangle
    // outside the source are clipped by the blit and keep the layer's keyed fill.
    SDL_Surface* layer = CreateLayer(pSrc, w, h, 1, 255, 0, 255, 16);
    if (!layer)
        return nullptr;
    SDL_Rect src = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
    SDL_Rect dst = {0, 0, 0, 0};
    SDL_BlitSurface(pSrc, &src, layer, &dst);
    return layer;
}

// Values are cut to SDL_Rect's 16-bit fields, and the returned pointer is the shared GlobalRect.
SDL_Rect* TAppGuiModule::CreateRect(int x, int y, int w, int h) {
    GlobalRect.x = (Sint16)x;
    GlobalRect.y = (Sint16)y;
    GlobalRect.w = (Uint16)w;
    GlobalRect.h = (Uint16)h;
    return &GlobalRect;
}

SDL_Rect* TAppGuiModule::CreateRect2(int x, int y, int w, int h) {
    GlobalRect2.x = (Sint16)x;
    GlobalRect2.y = (Sint16)y;
    GlobalRect2.w = (Uint16)w;
    GlobalRect2.h = (Uint16)h;
    return &GlobalRect2;
}

}  // namespace velmo
