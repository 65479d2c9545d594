// A DLL that the program needs_gone needs and that the tests never ship
// beside it.
extern "C" __declspec(dllexport) int gone()
{
    return 7;
}
