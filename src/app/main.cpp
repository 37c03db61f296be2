// The window program: creates the global services, shows the main window,
// and frees the services when the window has closed.
#include <QApplication>
#include <vector>

#include "platform/FileNames.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "ui/ImageList.h"
#include "ui/MainForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quenlar"));
  QApplication::setWindowIcon(quenlar::ProgramIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("quenlar"));

  // Qt has taken its own options out of argv; every other argument is a file
  // to list. The bytes are kept as they are, so names that are not UTF-8 work.
  std::vector<quenlar::WString> files;
  for (int i = 1; i < argc; ++i) files.push_back(quenlar::PathFromNative(argv[i]));

  quenlar::TOptions& options = quenlar::CreateGlobalOptions();
  quenlar::TMultiLang& language = quenlar::CreateGlobalLanguage();
  quenlar::TResString& strings = quenlar::CreateGlobalResStrings();
  int result = 0;
  {
    quenlar::frmMain window(options, language, strings, std::move(files));
    window.show();
    result = QApplication::exec();
  }
  quenlar::FreeGlobalResStrings();
  quenlar::FreeGlobalLanguage();
  quenlar::FreeGlobalOptions();
  return result;
}
