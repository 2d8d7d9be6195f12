// A shared library that loads fine but is not an archive library: it has no CreateObject.
extern "C" __attribute__((visibility("default"))) int not_an_archive_reader()
{
    return 0;
}
