// A program that cannot start: the loader finds no libgone.so for it.
extern "C" int gone();

int main()
{
    return gone();
}
