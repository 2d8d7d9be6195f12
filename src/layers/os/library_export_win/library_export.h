#pragma once

// Marks a function that a DLL of ours exports (found with GetProcAddress). This folder is on the
// include path of Windows builds; library_export_linux/ holds the Linux twin.
#define LIBRARY_EXPORT __declspec(dllexport)
