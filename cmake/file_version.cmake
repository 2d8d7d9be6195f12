# Stamps an executable with fixed file information, as a Windows version resource would:
# a "fileversion" ELF section holding the 52-byte VS_FIXEDFILEINFO block (little-endian,
# signature 0xFEEF04BD) followed by the UTF-8 file description and a terminating zero.
# FileVersionText reads it back (src/layers/os/file_version.cpp).
function(stamp_file_version target major minor release build description)
  set(FV_MAJOR ${major})
  set(FV_MINOR ${minor})
  set(FV_RELEASE ${release})
  set(FV_BUILD ${build})
  set(FV_DESCRIPTION "${description}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/file_version.cpp.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
