// Language files applied to the main window: control captions by name, the
// tab texts, and the UI strings on actions, menus, labels and list headers.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>

#include "FileListModel.h"
#include "FileView.h"
#include "ListColumns.h"
#include "MainForm.h"
#include "DetectList.h"
#include "MainPages.h"
#include "MainPictures.h"
#include "PictureTools.h"
#include "ui/base/QtText.h"
#include "platform/CodePage.h"
#include "settings/MultiLang.h"
#include "settings/Options.h"
#include "settings/ResString.h"

namespace quenlar {

namespace {

// The window as language files see it: controls found by name, depth first
// in creation order, and the tab texts of the window's numbered children.
class TMainLangForm final : public TLangForm {
 public:
  TMainLangForm(QMainWindow& form, std::vector<QWidget*> children) : form_(form), children_(std::move(children)) {}
  WString FormName() const override { return u"frmMain"; }
  void SetFormCaption(const WString& text) override { form_.setWindowTitle(ToQ(text)); }
  void SetControlText(const WString& name, const WString& text) override {
    if (QObject* o = FindDepthFirst(&form_, ToQ(name))) SetText(o, ToQ(text));
  }
  void SetTabText(std::int32_t child, std::int32_t tab, const WString& text) override {
    if (child < 0 || static_cast<std::size_t>(child) >= children_.size()) return;
    auto* tabs = qobject_cast<QTabWidget*>(children_[static_cast<std::size_t>(child)]);
    if (tabs && tab >= 0 && tab < tabs->count()) tabs->setTabText(tab, ToQ(text));
  }

 private:
  static QObject* FindDepthFirst(QObject* parent, const QString& name) {
    for (QObject* c : parent->children()) {
      if (!c->isWidgetType()) continue;
      if (c->objectName() == name) return c;
      if (QObject* found = FindDepthFirst(c, name)) return found;
    }
    return nullptr;
  }
  static void SetText(QObject* o, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(o)) e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(o)) c->setEditText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(o)) m->setPlainText(text);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setWindowTitle(text);
  }

  QMainWindow& form_;
  std::vector<QWidget*> children_;
};

// Restorers for every caption a language file or the UI strings may change:
// the window title, button, label and group captions, tab texts, action
// texts and hints, menu titles and column headers. Edit boxes hold the
// user's text and are left alone.
std::vector<std::function<void()>> TakeCaptions(QMainWindow& form, QTabWidget* tabs, TFileListModel& model) {
  std::vector<std::function<void()>> restore;
  restore.push_back([w = QPointer<QMainWindow>(&form), t = form.windowTitle()] {
    if (w) w->setWindowTitle(t);
  });
  for (QWidget* c : form.findChildren<QWidget*>()) {
    QPointer<QWidget> p(c);
    if (auto* b = qobject_cast<QAbstractButton*>(c)) {
      restore.push_back([p, t = b->text()] {
        if (p) static_cast<QAbstractButton*>(p.data())->setText(t);
      });
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
      restore.push_back([p, t = l->text()] {
        if (p) static_cast<QLabel*>(p.data())->setText(t);
      });
    } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
      restore.push_back([p, t = g->title()] {
        if (p) static_cast<QGroupBox*>(p.data())->setTitle(t);
      });
    } else if (auto* m = qobject_cast<QMenu*>(c)) {
      restore.push_back([p, t = m->title()] {
        if (p) static_cast<QMenu*>(p.data())->setTitle(t);
      });
    }
  }
  for (int i = 0; tabs && i < tabs->count(); ++i)
    restore.push_back([p = QPointer<QTabWidget>(tabs), i, t = tabs->tabText(i)] {
      if (p) p->setTabText(i, t);
    });
  for (QAction* a : form.findChildren<QAction*>()) {
    restore.push_back([p = QPointer<QAction>(a), t = a->text(), h = a->property("hint")] {
      if (!p) return;
      p->setText(t);
      if (h.isValid()) p->setProperty("hint", h);
      // Toolbar buttons follow the hint when the action says it changed.
      Q_EMIT p->changed();
    });
  }
  for (int c = 0; c < model.columnCount(); ++c)
    restore.push_back([&model, c, t = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()] {
      model.SetHeader(c, t);
    });
  return restore;
}

// A field's caption in the language in use: its "Field.<key>" line; for a
// field captioned by one of the UI strings (the seven, whose captions are
// list headers) that string, empty too where the language lacks it, as for
// every caption it lacks; else the English caption of the table.
QString FieldCaptionIn(const TResString& strings, int field) {
  const TFieldDef& f = FieldTable()[static_cast<std::size_t>(field)];
  for (const auto& [key, caption] : strings.FieldCaptions)
    if (FieldRowOfKey(key) == field && !caption.empty()) return ToQ(caption);
  for (const TResStringEntry& e : ResStringTable())
    if (FieldRowOfKey(e.Key) == field) return ToQ(strings.*e.Text);
  return ToQ(f.caption);
}

}  // namespace

void frmMain::ApplyLanguage() {
  // The first call sees the captions as built; every later one (a language
  // chosen in Options) starts again from them, so that nothing of the
  // language before stays where the new one is silent.
  if (!englishTaken_) {
    englishCaptions_ = TakeCaptions(*this, TabControl1, *model_);
    englishTaken_ = true;
  } else {
    for (const auto& restore : englishCaptions_) restore();
  }
  appliedLanguage_ = options_.DefLang ? WString() : AnsiToWide(options_.Lang);
  const std::vector<WString> folders = LanguageFolders(options_.FilePath);
  // A language chosen from the locale for which no file is installed would
  // leave every caption empty; the built-in English texts stay instead.
  if (options_.DefLang || FindLanguageFile(AnsiToWide(options_.Lang), folders).empty()) {
    // The dialogs read the language object too: none of them may keep the
    // language left.
    language_ = TMultiLang();
    strings_.LoadDefaults();
    codePage_->DetectList()->SetCaptions(strings_);
    ApplyWindowTexts(false);
    return;
  }
  const bool inUse = SettleLanguage(options_, folders, language_, strings_);
  // The list's headers are not among the captions restored above.
  codePage_->DetectList()->SetCaptions(strings_);
  ApplyWindowTexts(inUse);
  if (!inUse) return;
  TMainLangForm form(*this, {Panel1, Toolbar1, TabControl1, FileView});
  language_.ApplyToForm(form);

  struct TActionStrings {
    QAction* action;
    const WString* caption;
    const WString* hint;
  };
  const TResString& s = strings_;
  const TActionStrings actions[] = {
      {actShowExplorer, &s.ShowExplorer, &s.ShowExplorer},
      {actAddFiles, &s.AddFiles, &s.AddFiles},
      {actCopyTag, &s.CopyTag, &s.CopyTag},
      {actAbout, &s.About, nullptr},
      {actAddFolder, &s.AddFolder, &s.AddFolder},
      // The hint's text serves as the caption of the menu item too.
      {actFindSubfolder, &s.FindSubfolder, &s.FindSubfolder},
      {actImport, &s.Import, nullptr},
      {actExport, &s.Export, nullptr},
      {actEditFolder, &s.EditFolder, nullptr},
      {actRefresh, &s.Refresh, &s.Refresh},
      {actReload, &s.Reload, &s.Reload},
      {actRemoveTag, &s.RemoveTag, nullptr},
      {actOptions, &s.Options, &s.Options},
      {actExit, &s.Exit, &s.Exit},
      {actPasteTag, &s.PasteTag, &s.PasteTag},
      {actSelectAll, &s.SelectAll, nullptr},
      {actCut, &s.Cut, &s.Cut},
      {actSaveTag, &s.SaveTag, &s.SaveTag},
      {actRenameFile, &s.RenameFile, &s.RenameFile},
      {actInverseSelection, &s.InverseSelection, nullptr},
      {actPlay, &s.Play, nullptr},
      {actUndoLast, &s.UndoLastChange, nullptr},
      {actHistory, &s.History, nullptr},
  };
  for (const TActionStrings& a : actions) {
    if (a.caption) {
      // A tab in the text carries the shortcut name the menus show.
      const TActionText text = SplitActionText(*a.caption);
      QString shown = ToQ(text.Caption);
      if (text.Shortcut) shown += QLatin1Char('\t') + ToQ(*text.Shortcut);
      a.action->setText(shown);
    }
    // A shortcut name after a tab belongs to menus, not to tooltips.
    if (a.hint) a.action->setProperty("hint", ToQ(SplitActionText(*a.hint).Caption));
    a.action->changed();
  }
  mnuFile->setTitle(ToQ(s.Files));
  mnuEdit->setTitle(ToQ(s.Edit));
  mnuFavorite->setTitle(ToQ(s.Favorite));
  actAddFav->setText(ToQ(s.Add));
  mnuTools->setTitle(ToQ(s.Tools));
  mnuHelp->setTitle(ToQ(s.Help));
  itmWebsite->setText(ToQ(s.Website));
  itmForums->setText(ToQ(s.Forums));
  itmOpenFolder->setText(ToQ(s.OpenFolder));
  itmReloadTag->setText(ToQ(s.ReloadTag));
  // The key is the program's to name, the same way in every menu.
  itmEditFilename->setText(ToQ(SplitActionText(s.EditFilename).Caption) + QStringLiteral("\tF2"));
  itmOrganize->setText(ToQ(SplitActionText(s.Organize).Caption));

  const WString* headers[kFixedColumns] = {&s.FileName, &s.Folder, &s.Rename, &s.State, &s.Version};
  for (int c = 0; c < kFixedColumns; ++c) model_->SetHeader(c, ToQ(*headers[c]));
  // Fields are captioned by their key; the list and the Tag page agree.
  const std::span<const TFieldDef> table = FieldTable();
  for (std::size_t field = 0; field < table.size() && ColumnOfField(static_cast<int>(field)) < model_->columnCount();
       ++field) {
    const QString caption = FieldCaptionIn(s, static_cast<int>(field));
    model_->SetHeader(ColumnOfField(static_cast<int>(field)), caption);
    tagPage_->SetFieldCaption(static_cast<int>(field), caption);
  }
  // A width the user gave the column stays; the built-in one fits the caption.
  if (options_.Window.ColumnWidths.size() != static_cast<std::size_t>(model_->columnCount())) columns_->FitCaptions();
}

void frmMain::ApplyWindowTexts(bool fromLanguage) {
  texts_.Load(fromLanguage ? &language_ : nullptr);
  tagPage_->SetDiffersText(texts_.Differs);
  model_->SetNotUtf8Text(texts_.NotUtf8);
  mnuView->setTitle(texts_.View);
  const QString pictureHeaders[kPictureColumns] = {texts_.PictureCount, texts_.PictureFrontSize, texts_.PictureBytes};
  for (int which = 0; which < kPictureColumns; ++which) model_->SetHeader(ColumnOfPicture(which), pictureHeaders[which]);
  pictures_->TextsChanged();
  actIncludeSubfolders->setText(texts_.IncludeSubfolders);
  actIncludeSubfolders->setProperty("hint", texts_.IncludeSubfolders);
  Q_EMIT actIncludeSubfolders->changed();
  pictureTools_->ApplyTexts();
  ShowUnsaved();
}


}  // namespace quenlar
