#pragma once

// Marks a function that a shared library of ours exports; the libraries build with hidden
// visibility, so only what carries this mark is seen from outside. This folder is on the include
// path of Linux builds; library_export_win/ holds the Windows twin.
#define LIBRARY_EXPORT __attribute__((visibility("default")))
