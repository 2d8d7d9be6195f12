#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace cef79
{
// Every request of every page of the profile passes here: a request for anything but the web
// (a local file, the browser's own schemes) fails before it is made, whatever the page, frame or
// navigation that asked for it.
class RequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};
} // namespace cef79
