// The action list, the main menu, the file list popup and the toolbar of
// the main window. Every command is an action; menu items, toolbar buttons
// and push buttons linked to it follow its caption, hint and state.
#include <QAction>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "FileListModel.h"
#include "FileView.h"
#include "MainContext.h"
#include "MainExplorer.h"
#include "MainFiles.h"
#include "MainForm.h"
#include "MainImport.h"
#include "MainJournal.h"
#include "MainPages.h"
#include "MainRename.h"
#include "MainTags.h"
#include "ui/base/QtText.h"
#include "settings/Options.h"

namespace quenlar {

namespace {

QString Hint(const QAction* a) { return a->property("hint").toString(); }

// The caption without the shortcut name a language file may put after a tab.
QString CaptionOf(const QAction* a) { return a->text().section(QLatin1Char('\t'), 0, 0); }

// The text a menu shows for an action: its caption, and its shortcut unless
// the caption carries a shortcut name of its own.
QString MenuTextOf(const QAction* a) {
  if (a->text().contains(QLatin1Char('\t')) || a->shortcut().isEmpty()) return a->text();
  return a->text() + QLatin1Char('\t') + a->shortcut().toString(QKeySequence::NativeText);
}

}  // namespace

void frmMain::BuildActions() {
  auto* actionList = new QObject(this);
  actionList->setObjectName("ActionList1");
  auto make = [this, actionList](QAction*& slot, const char* name, const char16_t* caption, const char16_t* hint,
                                 const QKeySequence& key, auto run) {
    slot = new QAction(ToQ(caption), actionList);
    slot->setObjectName(name);
    slot->setProperty("hint", ToQ(hint));
    if (!key.isEmpty()) slot->setShortcut(key);
    slot->setShortcutContext(Qt::WindowShortcut);
    connect(slot, &QAction::triggered, this, run);
    addAction(slot);
  };
  make(actCopyTag, "actCopyTag", u"Copy Tag", u"Copy Tag", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { tags_->Copy(false); });
  make(actFindSubfolder, "actFindSubfolder", u"Find Subfolder", u"Find files of Subfolder", {}, [this] { files_->FindSubfolder(); });
  make(actPlay, "actPlay", u"Play", u"", {}, [this] { files_->Play(); });
  make(actShowExplorer, "actShowExplorer", u"Show/Hide Explorer", u"Show/Hide Explorer", {}, [this] { explorer_->Toggle(); });
  make(actAbout, "actAbout", u"About...", u"", {}, [this] {
    if (hooks_.About) hooks_.About(*this);
  });
  make(actAddFolder, "actAddFolder", u"Add from &Folder", u"Add from Folder", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { files_->AddFolder(); });
  make(actImport, "actImport", u"&Import...", u"", {}, [this] { import_->Import(); });
  make(actExport, "actExport", u"&Export...", u"", {}, [this] { import_->Export(); });
  make(actAddFiles, "actAddFiles", u"&Add Files", u"Add Files", QKeySequence(Qt::CTRL | Qt::Key_F), [this] { files_->AddFiles(); });
  make(actID3v1, "actID3v1", u"ID3v1", u"ID3v1", QKeySequence(Qt::CTRL | Qt::Key_1), [this] { SetTagKind(tkID3v1); });
  make(actID3v2, "actID3v2", u"ID3v2", u"ID3v2", QKeySequence(Qt::CTRL | Qt::Key_2), [this] { SetTagKind(tkID3v2); });
  make(actAPE, "actAPE", u"APE", u"APE", QKeySequence(Qt::CTRL | Qt::Key_3), [this] { SetTagKind(tkAPE); });
  make(actAddFav, "actAddFav", u"&Add to", u"", QKeySequence(Qt::CTRL | Qt::Key_T), [this] { explorer_->AddFavorite(); });
  make(actEditFolder, "actEditFolder", u"Edit Folder name", u"", QKeySequence(Qt::Key_F3), [this] {
    if (TExplorerView* pane = explorer_->Explorer()) pane->EditSelectedName();
  });
  make(actRefresh, "actRefresh", u"Refresh", u"Refresh", QKeySequence(Qt::Key_F6), [this] {
    if (TExplorerView* pane = explorer_->Explorer()) pane->RefreshSelected();
  });
  make(actReload, "actReload", u"Reload", u"Reload", QKeySequence(Qt::Key_F5), [this] {
    files_->Reload();
    tags_->Refresh();
    ShowUnsaved();
  });
  make(actRemoveTag, "actRemoveTag", u"Remove Tag", u"", QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { tags_->Remove(); });
  make(actOptions, "actOptions", u"Options...", u"Options...", QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
    if (hooks_.Options && hooks_.Options(*this)) OptionsAccepted();
  });
  make(actExit, "actExit", u"&Exit", u"Exit", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
  make(actPasteTag, "actPasteTag", u"Paste Tag", u"Paste Tag", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { tags_->Paste(); });
  make(actSelectAll, "actSelectAll", u"Select &All", u"", QKeySequence(Qt::CTRL | Qt::Key_A), [this] { files_->SelectAll(); });
  make(actCut, "actCut", u"Cut Tag", u"Cut Tag", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { tags_->Copy(true); });
  make(actSaveTag, "actSaveTag", u"Save Tag", u"Save Tag", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { tags_->Save(); });
  make(actRenameFile, "actRenameFile", u"Rename File", u"Rename File", {}, [this] { rename_->Rename(); });
  make(actInverseSelection, "actInverseSelection", u"Inverse Selection", u"", QKeySequence(Qt::CTRL | Qt::Key_I), [this] { files_->InverseSelection(); });
  make(actUndoLast, "actUndoLast", u"Undo Last Change", u"", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { journal_->UndoLast(); });
  make(actHistory, "actHistory", u"History...", u"", {}, [this] { ShowHistory(); });
  make(actIncludeSubfolders, "actIncludeSubfolders", u"Include subfolders", u"Include subfolders", {}, [this] {
    SetIncludeSubfolders(actIncludeSubfolders->isChecked());
  });
  actIncludeSubfolders->setCheckable(true);
  // The keys most programs give these commands come first (the menus show
  // them); the keys this program always had still work beside them.
  actAddFolder->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::Key_D)});
  actOptions->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::CTRL | Qt::Key_P)});

  // Commands whose window or dialog is not part of this program build stay
  // greyed rather than doing nothing when chosen.
  actAbout->setEnabled(bool(hooks_.About));
  actOptions->setEnabled(bool(hooks_.Options));
  actShowExplorer->setEnabled(bool(hooks_.NewExplorer));

  // The toolbar and the menus run these on the list wherever the focus is;
  // their keys keep their text meaning inside text boxes (eventFilter).
  for (QAction* a : {actCopyTag, actCut, actPasteTag, actUndoLast}) a->installEventFilter(this);

  LinkButton(renamePage_->RenameButton(), actRenameFile);
  LinkButton(importPage_->ImportButton(), actImport);
  LinkButton(importPage_->ExportButton(), actExport);
}

void frmMain::LinkButton(QPushButton* button, QAction* action) {
  auto sync = [button, action] {
    button->setText(CaptionOf(action));
    button->setEnabled(action->isEnabled());
    button->setVisible(action->isVisible());
  };
  sync();
  connect(action, &QAction::changed, button, sync);
  connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

void frmMain::BuildMenus() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  setMenuBar(MainMenu1);

  mnuFile = MainMenu1->addMenu(ToQ(u"&File"));
  mnuFile->setObjectName("mnuFile");
  mnuFile->addActions({actAddFiles, actAddFolder});
  mnuFile->addSeparator();
  mnuFile->addActions({actID3v1, actID3v2, actAPE});
  mnuFile->addSeparator();
  mnuFile->addActions({actSaveTag, actRenameFile, actEditFolder});
  mnuFile->addSeparator();
  mnuFile->addAction(actExit);

  mnuEdit = MainMenu1->addMenu(ToQ(u"&Edit"));
  mnuEdit->setObjectName("mnuEdit");
  mnuEdit->addActions({actUndoLast, actHistory});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actCopyTag, actPasteTag, actCut});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actSelectAll, actInverseSelection});
  mnuEdit->addSeparator();
  mnuEdit->addActions({actRefresh, actReload});

  mnuView = MainMenu1->addMenu(ToQ(u"&View"));
  mnuView->setObjectName("mnuView");
  mnuView->addAction(actIncludeSubfolders);

  mnuFavorite = MainMenu1->addMenu(ToQ(u"F&avorite"));
  mnuFavorite->setObjectName("mnuFavorite");
  mnuFavorite->addAction(actAddFav);
  itmOrganize = mnuFavorite->addAction(ToQ(u"&Organize..."));
  itmOrganize->setObjectName("itmOrganize");
  itmOrganize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  itmOrganize->setEnabled(bool(hooks_.OrganizeFavorites));
  connect(itmOrganize, &QAction::triggered, this, [this] {
    if (hooks_.OrganizeFavorites) hooks_.OrganizeFavorites(*this);
  });

  mnuTools = MainMenu1->addMenu(ToQ(u"&Tools"));
  mnuTools->setObjectName("mnuTools");
  mnuTools->addAction(actOptions);
  mnuTools->addSeparator();
  mnuTools->addActions({actImport, actExport});

  mnuHelp = MainMenu1->addMenu(ToQ(u"&Help"));
  mnuHelp->setObjectName("mnuHelp");
  itmWebsite = mnuHelp->addAction(ToQ(u"Website"));
  itmWebsite->setObjectName("itmWebsite");
  itmForums = mnuHelp->addAction(ToQ(u"Forums"));
  itmForums->setObjectName("itmForums");
  mnuHelp->addSeparator();
  mnuHelp->addAction(actAbout);
  // A browser that cannot be started is not reported.
  connect(itmWebsite, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebsiteUrl))); });
  connect(itmForums, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kForumsUrl))); });

  pmFavorites = new QMenu(this);
  pmFavorites->setObjectName("pmFavorites");
}

void frmMain::BuildPopup() {
  PopupMenu1 = new QMenu(FileView);
  PopupMenu1->setObjectName("PopupMenu1");
  // The popup enables and greys its own items without touching the actions
  // (which the main menu and the shortcuts share), so each action appears
  // here through an item of its own that follows it.
  auto proxy = [this](QAction* action) {
    auto* item = new QAction(PopupMenu1);
    item->setObjectName(action->objectName() + QStringLiteral("Item"));
    auto sync = [item, action] {
      item->setText(MenuTextOf(action));
      item->setVisible(action->isVisible());
      if (!action->isEnabled()) item->setEnabled(false);
    };
    sync();
    connect(action, &QAction::changed, item, sync);
    connect(item, &QAction::triggered, action, [action] {
      if (action->isEnabled()) action->trigger();
    });
    PopupMenu1->addAction(item);
    return item;
  };
  proxy(actSelectAll);
  proxy(actPlay);
  itmOpenFolder = PopupMenu1->addAction(ToQ(u"Open Folder"));
  itmOpenFolder->setObjectName("itmOpenFolder");
  connect(itmOpenFolder, &QAction::triggered, this, [this] { files_->ShowInFileManager(); });
  itmReloadTag = PopupMenu1->addAction(ToQ(u"Reload Tag"));
  itmReloadTag->setObjectName("itmReloadTag");
  connect(itmReloadTag, &QAction::triggered, this, [this] { tags_->ReloadTags(); });
  itmEditFilename = PopupMenu1->addAction(ToQ(u"Edit Filename\tF2"));
  itmEditFilename->setObjectName("itmEditFilename");
  connect(itmEditFilename, &QAction::triggered, this, [this] { FileView->EditName(FileView->FirstSelectedRow()); });
  proxy(actRemoveTag);
  proxy(actCopyTag);
  proxy(actPasteTag);

  // F2 edits the name of the first selected row while the list has focus.
  auto* edit = new QAction(FileView);
  edit->setShortcut(QKeySequence(Qt::Key_F2));
  edit->setShortcutContext(Qt::WidgetShortcut);
  connect(edit, &QAction::triggered, this, [this] { FileView->EditName(FileView->FirstSelectedRow()); });
  FileView->addAction(edit);
  FileView->setEditTriggers(QAbstractItemView::SelectedClicked);
}

void frmMain::PreparePopup() {
  const bool any = FileView->FirstSelectedRow() >= 0;
  const QList<QAction*> items = PopupMenu1->actions();
  for (int position : {0, 2, 3, 4, 5, 6}) {
    QAction* item = items.value(position);
    if (!item) continue;
    // An item whose command is greyed everywhere stays greyed.
    const bool commandEnabled = position == 0 ? actSelectAll->isEnabled()
                                : position == 5 ? actRemoveTag->isEnabled()
                                : position == 6 ? actCopyTag->isEnabled()
                                                : true;
    item->setEnabled(any && commandEnabled);
  }
  items.value(1)->setEnabled(actPlay->isEnabled());
  items.value(7)->setEnabled(actPasteTag->isEnabled());
}

void frmMain::BuildToolbar() {
  struct TButton {
    int image;       // -1: separator
    QAction* action; // null: the favorites button
    bool kind;       // one of the three tag kind buttons
  };
  const TButton buttons[] = {
      {0, actAddFiles, false},      {1, actAddFolder, false},    {16, nullptr, false},
      {-1, nullptr, false},         {2, actSaveTag, false},      {15, actRenameFile, false},
      {3, actShowExplorer, false},  {4, actReload, false},       {17, actFindSubfolder, false},
      {-1, nullptr, false},         {5, actID3v1, true},         {6, actID3v2, true},
      {7, actAPE, true},            {-1, nullptr, false},        {8, actCopyTag, false},
      {9, actPasteTag, false},      {10, actCut, false},         {11, actOptions, false},
      {13, actAbout, false},        {-1, nullptr, false},        {12, actExit, false},
      {-1, nullptr, false},         {17, actIncludeSubfolders, false},
  };
  kindGroup_ = new QButtonGroup(this);
  kindGroup_->setExclusive(true);
  toolButtons_.clear();
  int position = 0;
  for (const TButton& b : buttons) {
    if (b.image < 0) {
      Toolbar1->addSeparator();
      toolButtons_.push_back(nullptr);
      ++position;
      continue;
    }
    auto* button = new QToolButton(Toolbar1);
    button->setObjectName(QStringLiteral("ToolButton%1").arg(position));
    button->setProperty("image", b.image);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(24, 24));
    Toolbar1->addWidget(button);
    toolButtons_.push_back(button);
    if (b.action) {
      QAction* action = b.action;
      // Buttons carry no text; the tooltip is the action's hint, which may
      // be empty.
      auto sync = [button, action] {
        button->setToolTip(Hint(action));
        button->setEnabled(action->isEnabled());
      };
      sync();
      connect(action, &QAction::changed, button, sync);
      connect(button, &QToolButton::clicked, action, &QAction::trigger);
      if (b.kind) {
        button->setCheckable(true);
        kindGroup_->addButton(button);
      } else if (action->isCheckable()) {
        // Pressed while the setting is on; a click toggles it (through the
        // action, as the menu item does).
        button->setCheckable(true);
        button->setChecked(action->isChecked());
        connect(action, &QAction::toggled, button, &QToolButton::setChecked);
      }
    } else {
      connect(button, &QToolButton::clicked, this, [this] { explorer_->PopupFavorites(); });
    }
    ++position;
  }
}

void frmMain::SetTagKind(std::uint8_t kind) {
  if (kind != tkID3v1 && kind != tkID3v2 && kind != tkAPE) return;
  auto press = [this](std::uint8_t k) {
    const int position = k == tkID3v1 ? 10 : k == tkID3v2 ? 11 : 12;
    if (QToolButton* b = toolButtons_.empty() ? nullptr : toolButtons_[static_cast<std::size_t>(position)])
      b->setChecked(true);
  };
  // The values of the kind shown so far would be read over.
  if (!tags_->MayDropValues()) {
    press(context_->TagKind());
    return;
  }
  press(kind);
  context_->SetTagKind(kind);
  // Every row is read again with the new kind as it is next drawn, and the
  // panel shows the new kind's values as they come.
  files_->ReadListAgain();
  tags_->ShowSelected();
  ShowUnsaved();
}

}  // namespace quenlar
