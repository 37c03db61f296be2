#pragma once
// frmMain, the program's only top-level window: the path bar, the toolbar,
// the five work pages, the file list and, on request, the explorer pane. It
// wires what the pages ask to the workflow in records/ that does the work,
// on a record list it is given; it does no tag work of its own.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

#include "records/AudioTag.h"
#include "records/Batch.h"
#include "records/Log.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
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
class TCodePageConvert;
class TTagPage;
class TRenamePage;
class TCodePagePage;
class TImportPage;
class TLogPage;

// The explorer pane with its folder tree. The window creates it through the
// factory set with SetExplorerFactory and only shows and hides it after.
class TExplorerView {
 public:
  virtual ~TExplorerView() = default;
  virtual QWidget* Widget() = 0;
  virtual void SelectPath(const std::string& path) = 0;
  virtual void RefreshSelected() = 0;
  virtual void EditSelectedName() = 0;
};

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
  const TLog& Log() const { return log_; }
  std::uint8_t TagKind() const { return TagKind_; }
  // The bytes of the folder the list shows.
  const std::string& CurrentFolder() const { return CurrentFolder_; }
  std::uint8_t SourceCode() const;
  std::uint8_t DestCode() const;
  TExplorerView* Explorer() { return explorer_.get(); }
  QMenu* FavoritesMenu() { return pmFavorites; }
  QMenu* FilePopup() { return PopupMenu1; }
  TOptions& Options() { return options_; }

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

  // Enables the items of the file list popup as they are when it opens.
  void PreparePopup();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Building (MainForm.cpp, MainActions.cpp).
  void BuildControls();
  void WirePages();
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildPopup();
  void LinkButton(QPushButton* button, QAction* action);
  void StartUp();
  void ApplyToolbarImages();
  void ApplyLanguage();
  // Copy, Cut and Paste Tag keys typed in a text box act on its text.
  bool TextShortcut(QAction* action);
  void ShutDown();
  void CreateExplorer();

  // Commands (MainCommands.cpp, MainConvert.cpp).
  std::vector<int> Selected() const;
  std::vector<int> Targets() const;
  int Digits() const;
  void PathEntered();
  void FillPanel();
  void ApplyFieldCmd(int column, const WString& text);
  void GuessTag(const WString& macro);
  void ProposeNamesWith(const WString& macro, int digits);
  void ProposeOneNameCmd(const WString& name);
  void RenameFilesCmd();
  void SaveTagCmd();
  void RemoveTagCmd();
  void ReloadTagCmd();
  void CopyTagCmd(bool cut);
  void PasteTagCmd();
  void ApplyImportText();
  void ApplyLinesToList(const std::vector<WString>& lines);
  std::vector<WString> ExportTargets(bool cut);
  void CopyLinesCmd();
  void PasteLinesCmd();
  void ImportCmd();
  void ExportCmd();
  void AddFilesCmd();
  void AddFolderCmd();
  void FindSubfolderCmd();
  void ReloadCmd();
  void SelectAllCmd();
  void InverseSelectionCmd();
  void PlayCmd();
  void OpenFolderCmd();
  void DropFiles(const std::vector<std::string>& paths);
  void ShowExplorerCmd();
  void AddFavoriteCmd();
  void MacroAdd(QComboBox* combo);
  void MacroDelete(QComboBox* combo);
  void ConvertCmd();
  void FullToHalfCmd();
  void AppendLog(std::size_t fromLine);

  // Every command that walks rows runs here: busy cursor, progress painted
  // while it runs, its log lines to the Log page, the list drawn again.
  TBatchResult RunBatch(const std::function<TBatchResult(const TBatchProgress&)>& work);
  void StepProgress(int done, int total);

  TOptions& options_;
  TMultiLang& language_;
  TResString& strings_;
  std::vector<std::string> arguments_;
  TMainHooks hooks_;

  TTagList* list_;
  TLog log_;
  std::string CurrentFolder_;
  // The folder the path box names: the current folder while the box shows
  // its text, else the typed text as UTF-8.
  std::string PathBoxFolder() const;
  std::uint8_t TagKind_ = tkID3v1;
  std::unique_ptr<TCodePageConvert> Converter_;
  std::unique_ptr<TExplorerView> explorer_;
  bool shownOnce_ = false;
  // The captions as built, taken before a language file first changes them,
  // so that another choice starts again from English; and the language
  // applied last (empty: the built-in English texts).
  std::vector<std::function<void()>> englishCaptions_;
  bool englishTaken_ = false;
  WString appliedLanguage_;
  bool closed_ = false;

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
  QProgressBar* progress_ = nullptr;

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
          *actInverseSelection = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu *mnuFile = nullptr, *mnuEdit = nullptr, *mnuFavorite = nullptr, *mnuTools = nullptr, *mnuHelp = nullptr;
  QAction *itmOrganize = nullptr, *itmWebsite = nullptr, *itmForums = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction *itmOpenFolder = nullptr, *itmReloadTag = nullptr, *itmEditFilename = nullptr;
  QMenu* pmFavorites = nullptr;
};

}  // namespace quenlar
