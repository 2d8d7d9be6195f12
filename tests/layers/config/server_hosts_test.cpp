#include "layers/config/server_hosts.h"

#include <gtest/gtest.h>

TEST(ServerHosts, BaseUrlKeepsTheSchemeAndPortAndRefusesAnythingElse)
{
    const struct {
        const char *host;
        const char *base; // empty: refused
    } cases[] = {
        {"127.0.0.1:18080", "http://127.0.0.1:18080"},
        {"shop.example", "http://shop.example"},
        {"  shop.example:8080  ", "http://shop.example:8080"},
        {"[::1]:8443", "http://[::1]:8443"},
        {"http://shop.example:8080", "http://shop.example:8080"},
        {"https://shop.example", "https://shop.example"},
        {"https://shop.example:8443", "https://shop.example:8443"},
        {"HTTPS://Shop.Example:443", "https://shop.example:443"},
        {"https://shop.example/", "https://shop.example"},
        {"https://[::1]:8443", "https://[::1]:8443"},
        {"", ""},
        {"https://", ""},
        {"ftp://shop.example", ""},
        {"file:///etc/passwd", ""},
        {"shop.example/api", ""},
        {"https://shop.example/api/", ""},
        {"https://shop.example?x=1", ""},
        {"https://shop.example#top", ""},
        {"https://user:secret@shop.example", ""},
        {"https://shop.example\\x", ""},
        {"shop .example", ""},
        {"shop.example:", ""},
        {"shop.example:0", ""},
        {"shop.example:65536", ""},
        {"shop.example:http", ""},
        {"https:shop.example", ""},
        {"//shop.example", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server_hosts::baseUrl(QString::fromUtf8(c.host)), QString::fromUtf8(c.base)) << c.host;
}
