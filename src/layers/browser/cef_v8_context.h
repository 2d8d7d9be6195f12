#pragma once

#include "layers/browser/cef_frame.h"

// The script context of a native call.
class TCefV8Context
{
public:
    explicit TCefV8Context(cef79_v8_context *context) : m_mainFrame(context) {}
    const TCefFrame &mainFrame() const { return m_mainFrame; }

private:
    TCefFrame m_mainFrame;
};
