#pragma once

#include <QString>

// The overlay texts of the shell's downloads. The leading word is "组件" for every download.
namespace download_progress
{

QString beginText();
// The percent of received over expected with two decimals and the user's decimal separator.
// Without an announced size there is nothing to divide by: the text then shows the amount
// received so far in KB, for example "组件加载中(512.00KB),请耐心等待".
QString workText(qint64 received, qint64 expected);
QString endText();

} // namespace download_progress
