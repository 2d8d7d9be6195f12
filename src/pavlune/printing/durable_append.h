#pragma once

class QFile;

namespace receipt
{
// Forces what was written to an open file onto the disk, so it outlives a power cut.
bool syncToDisk(QFile &file);
} // namespace receipt
