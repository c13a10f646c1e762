// Writes the program icon as a PNG file, for the desktop's icon theme.
#include <cstdio>

#include "ui/Pictures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tekvar_icon_png OUTPUT.png\n");
        return 2;
    }
    if (!tekvar::ProgramIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "tekvar_icon_png: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
