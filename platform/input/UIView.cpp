#include "platform/input/UIView.h"

#include "platform/input/InputQueue.h"

UIView::~UIView() { platform::InputQueue::forgetViewEverywhere(this); }
