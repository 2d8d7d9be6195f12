# Writes a C++ source that holds the bytes of KEYS_FILE as release_trust::builtInKeysText().
# Run at build time (cmake -P), because the demo key file is itself made by the build.
file(READ "${KEYS_FILE}" hex HEX)
string(REGEX REPLACE "(..)" "'\\\\x\\1', " bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${KEYS_FILE} by embed_keys.cmake.
#include \"layers/trust/built_in_keys.h\"

namespace release_trust
{

namespace
{
const char text[] = {${bytes}'\\0'};
}

QByteArrayView builtInKeysText()
{
    return QByteArrayView(text, sizeof text - 1);
}

} // namespace release_trust
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
