#pragma once

// The binary interface of 7za.dll. Plain C so that the library and its users need not share a
// compiler or a C++ runtime: the program asks CreateObject for a 7z reader and talks to it only
// through the function pointers below.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SevenZaGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} SevenZaGuid;

// {23170F69-40C1-278A-1000-000110070000}: the 7z archive format.
#define SEVEN_ZA_CLASS_7Z                                                                                    \
    {                                                                                                        \
        0x23170F69u, 0x40C1u, 0x278Au,                                                                       \
        {                                                                                                    \
            0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00                                                   \
        }                                                                                                    \
    }
// {23170F69-40C1-278A-0000-000600600000}: the in-archive reader.
#define SEVEN_ZA_INTERFACE_IN_ARCHIVE                                                                        \
    {                                                                                                        \
        0x23170F69u, 0x40C1u, 0x278Au,                                                                       \
        {                                                                                                    \
            0x00, 0x00, 0x00, 0x06, 0x00, 0x60, 0x00, 0x00                                                   \
        }                                                                                                    \
    }

enum {
    SEVEN_ZA_OK = 0,
    SEVEN_ZA_UNKNOWN_CLASS = 1,
    SEVEN_ZA_UNKNOWN_INTERFACE = 2,
    SEVEN_ZA_INVALID_ARGUMENT = 3,
    SEVEN_ZA_OUT_OF_MEMORY = 4
};

// Every text crossing the interface is UTF-8. A returned error text belongs to the reader and
// stays valid until the next call on it; a null pointer means success.
typedef struct SevenZaReader SevenZaReader;
struct SevenZaReader {
    // Size of this structure, so that a later library can grow it without breaking old callers.
    uint32_t size;
    // Opens the archive for reading; other readers and writers of the file are not locked out.
    const char *(*open)(SevenZaReader *self, const char *archivePath);
    // Writes every item of the open archive below the target folder, creating folders and
    // replacing existing files. Items that would land outside the folder are refused.
    const char *(*extractAll)(SevenZaReader *self, const char *targetFolder);
    // Closes the archive and frees the reader; the pointer is invalid afterwards.
    void (*release)(SevenZaReader *self);
};

// Hands out a new object of the class for the interface into *object. Returns SEVEN_ZA_OK, or an
// error code with *object set to null.
typedef int32_t (*SevenZaCreateObject)(const SevenZaGuid *classId, const SevenZaGuid *interfaceId,
                                       void **object);

#ifdef __cplusplus
}
#endif
