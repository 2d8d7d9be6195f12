#pragma once

#include <chrono>
#include <functional>

// Waits, processing events, until condition holds or the timeout passes; the last answer.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
