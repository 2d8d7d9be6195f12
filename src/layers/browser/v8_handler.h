#pragma once

#include "layers/browser/chromium.h"

#include <QString>
#include <QStringList>
#include <memory>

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

// The script context of a native call.
class TCefV8Context
{
public:
    explicit TCefV8Context(cef79_v8_context *context) : m_mainFrame(context) {}
    const TCefFrame &mainFrame() const { return m_mainFrame; }

private:
    TCefFrame m_mainFrame;
};

// The native half of a script extension: execute runs for every call of a native function that
// the extension declares, while the page's script waits for the answer.
class TCefv8HandlerOwn
{
public:
    virtual ~TCefv8HandlerOwn() = default;
    virtual bool execute(const QString &name, const QStringList &arguments, const TCefV8Context &context,
                         QString &retval, QString &exception) = 0;
};

// Registers a script extension (its code may declare "native function name(...);") with its
// handler. Call from the runtime's OnWebKitInitialized hook.
bool cef_register_extension(const QString &name, const QString &code,
                            std::shared_ptr<TCefv8HandlerOwn> handler);
