#pragma once

#include "layers/browser/chromium.h"

struct cef79_v8_context;

enum class TCefProcessId { PID_BROWSER, PID_RENDERER };

// The frame a native call came from, as far as a handler needs it: the main frame of the
// calling script's browser, to send process messages through.
class TCefFrame
{
public:
    explicit TCefFrame(cef79_v8_context *context) : m_context(context) {}
    bool isValid() const { return m_context != nullptr; }
    // Sends the message to the browser side, where the component's process-message event gets it.
    bool sendProcessMessage(TCefProcessId target, const TCefProcessMessage &message) const;

private:
    cef79_v8_context *m_context;
};
