// A program that cannot start: the DLL that it needs (gone.dll) is not
// where Windows looks for it.
extern "C" __declspec(dllimport) int gone();

int main()
{
    return gone();
}
