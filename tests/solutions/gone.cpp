// A shared library that the program needs_gone needs and that the loader
// is never told where to find.
extern "C" int gone()
{
    return 7;
}
