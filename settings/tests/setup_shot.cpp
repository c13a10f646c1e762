// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the setup dialog, as it looks with a few entries, to a PNG:
//   setup_shot out.png [scale]
// A scale above 1 enlarges the picture pixel by pixel, for a close look.
#include "settings/Tekvar_psSetup.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: setup_shot out.png [scale]\n");
        return 2;
    }
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    QApplication app(argc, argv);
    tekvar::TFSetup dlg;
    dlg.ListBox1->addItems({"/var/log/radius/radius.log", "/var/log/radius/detail.log",
                            "C:\\Logs\\Журнал доступа.log"});
    dlg.ListBox1->setCurrentRow(1);
    dlg.Edit1->setText("/var/log/radius/new.log");
    dlg.show();
    dlg.Edit1->setFocus();
    QApplication::processEvents();
    QPixmap shot = dlg.grab();
    if (scale > 1)
        shot = shot.scaled(shot.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "setup_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
