// Everything of the application framework in one include.
#pragma once

#include "framework/ActionMan.h"
#include "framework/AppModule.h"
#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/MyUtils.h"
#include "framework/ParamMan.h"
#include "framework/Seams.h"
#include "framework/SoundMachine.h"
#include "framework/StateAutomat.h"
#include "framework/TaskMan.h"
