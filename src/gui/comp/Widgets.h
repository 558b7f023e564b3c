// All widgets of the toolkit in one include.
#pragma once
// All styled widgets and panel bases.
#include "gui/comp/CircleBar.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/NumberBar.h"
#include "gui/comp/NumberBlock.h"
#include "gui/comp/PanelBase.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleContainer.h"
#include "gui/comp/StyleLabel.h"
#include "gui/comp/StyleListBox.h"
#include "gui/comp/StyleRadioButton.h"
#include "gui/comp/TimeBar.h"
