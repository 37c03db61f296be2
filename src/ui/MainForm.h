#pragma once
// frmMain, the program's only top-level window: the path bar, the toolbar,
// the five work pages, the file list and, on request, the explorer pane. It
// builds them and wires what the pages, actions and list ask to the command
// unit of that role (MainFiles, MainTags, MainPictures, MainRename,
// MainConvert, MainImport, MainExplorer, MainPatterns), which does the work through the
// window's context (MainContext) on a record list it is given.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

#include "MainExplorer.h"
#include "WindowTexts.h"
#include "records/AudioTag.h"
#include "records/Log.h"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace quenlar {

class TOptions;
class TMultiLang;
struct TResString;
class TFileListModel;
class TFileView;
class TListColumns;
class TMainContext;
class TFileCommands;
class TTagCommands;
class TRenameCommands;
class TConvertCommands;
class TImportCommands;
class TExplorerCommands;
class TPatternBoxes;
class TJournalCommands;
class TPictureCommands;
class TPictureTools;
class TTagPage;
class TRenamePage;
class TCodePagePage;
class TImportPage;
class TLogPage;

class frmMain;

// What the window opens but does not build itself: the explorer pane and
// the dialogs. A command whose part is absent stays disabled.
struct TMainHooks {
  std::function<std::unique_ptr<TExplorerView>(frmMain&)> NewExplorer;
  std::function<void(frmMain&)> About;
  // True when the dialog was closed with Ok and the options changed.
  std::function<bool(frmMain&)> Options;
  std::function<void(frmMain&)> OrganizeFavorites;
  // The macro editor of a "+" button: the patterns to add, none when the
  // user cancelled. The window asks with a plain multi-line box otherwise.
  std::function<std::optional<std::vector<WString>>(frmMain&)> EditMacros;
  // The picture area's file dialogs (see TPictureCommands::TChooseFile);
  // the desktop's own open and save dialogs otherwise.
  std::function<QString(frmMain&, bool save, const QString& suggested)> ChoosePictureFile;
};

// The addresses the "&Help" menu opens.
extern const char* const kWebsiteUrl;
extern const char* const kForumsUrl;

class frmMain : public QMainWindow {
  Q_OBJECT

 public:
  // `list` is the record list the window shows and edits; it outlives the
  // window. `arguments` are the command-line paths; when there are any they
  // are listed instead of the start folder.
  frmMain(TTagList& list, TOptions& options, TMultiLang& language, TResString& strings,
          std::vector<std::string> arguments, TMainHooks hooks = {});
  ~frmMain() override;

  TTagList& TagList() { return *list_; }
  TFileListModel& Model() { return *model_; }
  TFileView& View() { return *FileView; }
  TListColumns& Columns() { return *columns_; }
  const TLog& Log() const;
  std::uint8_t TagKind() const;
  // The bytes of the folder the list shows.
  const std::string& CurrentFolder() const;
  std::uint8_t SourceCode() const;
  std::uint8_t DestCode() const;
  TExplorerView* Explorer();
  QMenu* FavoritesMenu() { return pmFavorites; }
  QMenu* FilePopup() { return PopupMenu1; }
  TOptions& Options() { return options_; }
  TPictureTools& PictureTools() { return *pictureTools_; }

  // Entry points for the explorer pane, the favorites and the dialogs.
  void OpenFolderPath(const std::string& folder);
  void SetTagKind(std::uint8_t kind);
  void BuildFavoritesMenu();
  void ChooseFavorite(const WString& folder);
  void AttachSystemIcons();
  // After Ok in the Options dialog: icons appear when switched on (never
  // vanish), and a language chosen there is applied at once.
  void OptionsAccepted();
  // Redraws after records changed outside the window (a folder rename).
  void RecordsChanged();
  // Before records are changed outside the window: no read may run.
  void SettleReads();
  // After a folder was renamed in the tree (bytes, no trailing "/").
  void FolderRenamed(const std::string& oldPath, const std::string& newPath);

  // Enables the items of the file list popup as they are when it opens.
  void PreparePopup();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Building (MainForm.cpp, MainActions.cpp, MainLanguage.cpp).
  void BuildControls();
  void BuildUnits();
  void WireControls();
  void WirePages();
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildPopup();
  void LinkButton(QPushButton* button, QAction* action);
  void StartUp();
  void ApplyToolbarImages();
  void ApplyLanguage();
  // The texts of TWindowTexts, English or the language file's.
  void ApplyWindowTexts(bool fromLanguage);
  // Copy, Cut and Paste Tag keys typed in a text box act on its text.
  bool TextShortcut(QAction* action);
  // Ctrl+Z takes a change of files back only while the list has focus; in a
  // text box it takes back typing.
  bool UndoShortcut();
  void ShowHistory();
  void ShutDown();
  // The list's columns and order as the options remember them.
  void RestoreColumns();
  void StoreWindowPlace();
  // The start size and place: the stored ones while a screen shows them,
  // else the built-in size within the screen's free area, centred.
  void PlaceAtStart();
  // The count of files with unsaved values in the status bar, and "*" in
  // the title.
  void ShowUnsaved();
  // The count of files listed and of those selected.
  void ShowCount();
  void SetIncludeSubfolders(bool on);

  TOptions& options_;
  TMultiLang& language_;
  TResString& strings_;
  std::vector<std::string> arguments_;
  TMainHooks hooks_;

  TTagList* list_;
  bool shownOnce_ = false;
  // The captions as built, taken before a language file first changes them,
  // so that another choice starts again from English; and the language
  // applied last (empty: the built-in English texts).
  std::vector<std::function<void()>> englishCaptions_;
  bool englishTaken_ = false;
  WString appliedLanguage_;
  bool closed_ = false;
  TWindowTexts texts_;
  QString caption_;  // the window title without the unsaved mark

  // What the commands share, and the commands by role.
  std::unique_ptr<TMainContext> context_;
  TFileCommands* files_ = nullptr;  // a child object: it parents its D-Bus calls
  std::unique_ptr<TImportCommands> import_;
  std::unique_ptr<TTagCommands> tags_;
  std::unique_ptr<TPictureCommands> pictures_;
  std::unique_ptr<TRenameCommands> rename_;
  std::unique_ptr<TConvertCommands> convert_;
  std::unique_ptr<TExplorerCommands> explorer_;
  std::unique_ptr<TPatternBoxes> patterns_;
  // After the context: the journal's notes go to its Log page.
  std::unique_ptr<TJournalCommands> journal_;
  std::unique_ptr<TPictureTools> pictureTools_;

  // Controls, named as the language files name them.
  QWidget* Panel1 = nullptr;
  QLabel* lblPath = nullptr;
  QLineEdit* edPath = nullptr;
  QToolBar* Toolbar1 = nullptr;
  std::vector<QToolButton*> toolButtons_;  // by toolbar position; null at separators
  QButtonGroup* kindGroup_ = nullptr;
  QTabWidget* TabControl1 = nullptr;
  QSplitter* splitter_ = nullptr;
  TFileView* FileView = nullptr;
  TFileListModel* model_ = nullptr;
  TListColumns* columns_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* lblUnsaved = nullptr;
  QLabel* lblCount = nullptr;  // files listed and selected

  TTagPage* tagPage_ = nullptr;
  TRenamePage* renamePage_ = nullptr;
  TCodePagePage* codePage_ = nullptr;
  TImportPage* importPage_ = nullptr;
  TLogPage* logPage_ = nullptr;

  QAction *actCopyTag = nullptr, *actFindSubfolder = nullptr, *actPlay = nullptr, *actShowExplorer = nullptr,
          *actAbout = nullptr, *actAddFolder = nullptr, *actImport = nullptr, *actExport = nullptr,
          *actAddFiles = nullptr, *actID3v1 = nullptr, *actID3v2 = nullptr, *actAPE = nullptr,
          *actAddFav = nullptr, *actEditFolder = nullptr, *actRefresh = nullptr, *actReload = nullptr,
          *actRemoveTag = nullptr, *actOptions = nullptr, *actExit = nullptr, *actPasteTag = nullptr,
          *actSelectAll = nullptr, *actCut = nullptr, *actSaveTag = nullptr, *actRenameFile = nullptr,
          *actInverseSelection = nullptr, *actUndoLast = nullptr, *actHistory = nullptr,
          *actIncludeSubfolders = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu *mnuFile = nullptr, *mnuEdit = nullptr, *mnuView = nullptr, *mnuFavorite = nullptr, *mnuTools = nullptr,
        *mnuHelp = nullptr;
  QAction *itmOrganize = nullptr, *itmWebsite = nullptr, *itmForums = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction *itmOpenFolder = nullptr, *itmReloadTag = nullptr, *itmEditFilename = nullptr;
  QMenu* pmFavorites = nullptr;
};

}  // namespace quenlar
