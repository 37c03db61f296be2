#pragma once
// The window's file commands: the folder the list shows and the path box
// that names it, adding and dropping files, finding the files of subfolders,
// reading the list again, the selection, and handing a file to the desktop.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

class QLineEdit;

namespace quenlar {

class TMainContext;
class TOptions;

class TFileCommands : public QObject {
 public:
  TFileCommands(TMainContext& context, QLineEdit& pathBox, QObject* parent);

  // The bytes of the folder the list shows, and the path box's text.
  const std::string& CurrentFolder() const { return current_; }
  QString PathText() const;

  // Called with the folder after one typed in the path box was opened, so
  // that the explorer pane can follow.
  void SetFolderEntered(std::function<void(const std::string&)> followed) { folderEntered_ = std::move(followed); }
  // Asked before the list is replaced or read again (another folder, files
  // dropped, Reload): false keeps the list as it is.
  void SetMayDropValues(std::function<bool()> ask) { mayDrop_ = std::move(ask); }
  // Whether opening a folder lists the files of its subfolders too.
  void SetIncludeSubfolders(bool on) { subfolders_ = on; }
  bool IncludeSubfolders() const { return subfolders_; }

  // Lists what the program was started with: the command-line paths, else
  // the start folder of the options. `select` opens a folder through the
  // explorer pane when there is one (it then calls OpenFolderPath).
  void OpenAtStart(const std::vector<std::string>& arguments, const TOptions& options,
                   const std::function<bool(const std::string&)>& select);

  void PathEntered();
  void OpenFolderPath(const std::string& folder);
  // Names a folder without listing it (a favorite chosen while the explorer
  // pane, which lists it, is hidden).
  void NameFolder(const WString& folder);
  // A folder was renamed (bytes without a trailing "/"): the path box
  // follows when it shows that folder or one inside it.
  void FolderRenamed(const std::string& oldPath, const std::string& newPath);
  void AddFiles();
  void AddFolder();
  void Drop(const std::vector<std::string>& paths);
  void FindSubfolder();
  void Reload();
  // Reload without asking: the caller asked already.
  void ReadListAgain();
  // A click on a column: sorts by it, the other way round on a second click;
  // a tag column reads the rows not read yet first (Escape: no sort).
  void SortBy(int column);
  void SelectAll();
  void InverseSelection();
  void Play();
  void ShowInFileManager();

 private:
  // The folder the path box names: the current folder while the box shows
  // its text, else the typed text as UTF-8.
  std::string PathBoxFolder() const;
  bool MayDrop() const { return !mayDrop_ || mayDrop_(); }
  // The list anew from a folder, with its subfolders when they are included.
  void ListFolder(const std::string& folder);

  TMainContext& context_;
  QLineEdit& pathBox_;
  std::string current_;
  std::function<void(const std::string&)> folderEntered_;
  std::function<bool()> mayDrop_;
  bool subfolders_ = false;
};

}  // namespace quenlar
