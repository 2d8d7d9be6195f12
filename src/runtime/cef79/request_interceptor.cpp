/*
 * Blocks any request whose URL origin_policy::allowsRequest refuses, before it is sent.
 */
#include "runtime/cef79/request_interceptor.h"

#include "layers/browser/origin_policy.h"

namespace cef79
{
void RequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    info.block(!origin_policy::allowsRequest(info.requestUrl()));
}
} // namespace cef79
