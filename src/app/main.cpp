// The window program: creates the global services, shows the main window
// with its explorer pane and dialogs, and frees the services when the window
// has closed.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <vector>

#include "InstallLayout.h"
#include "Version.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"
#include "ui/ImageList.h"
#include "ui/MainForm.h"
#include "ui/TreeExplorer.h"
#include "ui/base/QtText.h"
#include "ui/dialogs/AboutForm.h"
#include "ui/dialogs/ActiveDialog.h"
#include "ui/dialogs/FavoritesForm.h"
#include "ui/dialogs/MacroForm.h"
#include "ui/dialogs/OptionForm.h"

namespace quenlar {
namespace {

TMainHooks DesktopHooks(TOptions& options, TMultiLang& language, TResString& strings, TActiveDialog& active) {
  TMainHooks hooks;
  hooks.NewExplorer = NewTreeExplorer;
  hooks.About = [&active](frmMain& w) { ExecuteAbout(&w, &active); };
  hooks.Options = [&](frmMain& w) { return ExecuteOptions(&w, options, language, strings, &active); };
  hooks.OrganizeFavorites = [&](frmMain& w) {
    if (OrganizeFavorites(&w, options, language, strings)) w.BuildFavoritesMenu();
  };
  hooks.EditMacros = [&](frmMain& w) -> std::optional<std::vector<WString>> {
    std::vector<WString> lines;
    if (!ExecuteMacro(&w, options, language, strings, &active, lines)) return std::nullopt;
    return lines;
  };
  return hooks;
}

}  // namespace
}  // namespace quenlar

int main(int argc, char** argv) {
  // Answered before Qt starts, so it works without a display. Only as the
  // sole argument: anything else is a list of files to show.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quenlar %s\n", QUENLAR_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quenlar"));
  QApplication::setWindowIcon(quenlar::ProgramIcon());
  // The desktop entry's name: Wayland shells match the window to its entry
  // (and icon) by it.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUENLAR_APP_ID));

  // Qt has taken its own options out of argv; every other argument is a file
  // to list. The bytes are kept as they are, so names that are not UTF-8 work.
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);

  quenlar::TOptions& options = quenlar::CreateGlobalOptions();
  quenlar::TMultiLang& language = quenlar::CreateGlobalLanguage();
  quenlar::TResString& strings = quenlar::CreateGlobalResStrings();
  int result = 0;
  {
    // Escape closes the About, Options and Macro dialogs while one is shown.
    quenlar::TActiveDialog active;
    // The records outlive the window and every view of them.
    const std::unique_ptr<quenlar::TTagList> list = quenlar::NewTagList();
    quenlar::frmMain window(*list, options, language, strings, std::move(files),
                            quenlar::DesktopHooks(options, language, strings, active));
    window.show();
    result = QApplication::exec();
  }
  quenlar::FreeGlobalResStrings();
  quenlar::FreeGlobalLanguage();
  quenlar::FreeGlobalOptions();
  return result;
}
