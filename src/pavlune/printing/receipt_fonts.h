#pragma once

namespace receipt
{

// Makes the family "宋体" (also spelled "SimSun") resolve to the installed Song-style CJK font,
// so receipts keep the face their layout was measured in. Call once after the application object.
void registerReceiptFonts();

} // namespace receipt
