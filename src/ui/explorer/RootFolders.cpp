// The places the folder tree starts from: the home folder, the root and the
// volumes a user mounted (not the system's pseudo file systems).
#include <QFileIconProvider>
#include <QSet>
#include <QStorageInfo>

#include "DirTreeView.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "ui/base/QtText.h"

namespace quenlar {

namespace {
bool UnderFolder(const QString& path, const QString& folder) {
  // After the prefix, the text must end or go on with "/", so "/runner" does not count as under
  // "/run".
  return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == u'/');
}
}  // namespace

bool IsUserVolume(const QString& rootPath, const QString& fsType) {
  // A mount whose type is in this set is never listed, wherever it is mounted.
  static const QSet<QString> kPseudo = {
      "proc",     "sysfs",      "devtmpfs",    "devpts",      "tmpfs",       "ramfs",    "cgroup",
      "cgroup2",  "securityfs", "pstore",      "bpf",         "debugfs",     "tracefs",  "configfs",
      "fusectl",  "mqueue",     "hugetlbfs",   "autofs",      "binfmt_misc", "efivarfs", "overlay",
      "squashfs", "nsfs",       "rpc_pipefs",  "selinuxfs",   "nfsd",        "none",     "fuse.gvfsd-fuse",
      "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "fuse.kio-fuse"};
  static const QStringList kSystemFolders = {"/proc", "/sys", "/dev", "/run", "/boot", "/efi",
                                             "/snap", "/etc", "/usr", "/var"};
  // The root is already a fixed place of the tree, so it is never offered as a volume.
  if (rootPath.isEmpty() || rootPath == QLatin1String("/")) return false;
  if (kPseudo.contains(fsType)) return false;
  // Removable media are mounted below /run/media on some systems.
  if (UnderFolder(rootPath, "/run/media")) return true;
  for (const QString& system : kSystemFolders)
    if (UnderFolder(rootPath, system)) return false;
  return true;
}

std::vector<TRootFolder> SystemRootFolders() {
  QFileIconProvider icons;
  const QIcon folder = icons.icon(QFileIconProvider::Folder);
  const QIcon drive = icons.icon(QFileIconProvider::Drive);
  std::vector<TRootFolder> roots;
  std::string home = HomeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  roots.push_back({QStringLiteral("Home"), home, QIcon::fromTheme("user-home", folder)});
  roots.push_back({QStringLiteral("/"), "/", QIcon::fromTheme("drive-harddisk", drive)});
  // Home and "/" are seeded here, so a volume mounted exactly at either is not listed a second
  // time; each later root is kept only once.
  QSet<QString> seen = {ToQ(PathFromNative(home)), QStringLiteral("/")};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid()) continue;
    const QString root = volume.rootPath();
    if (seen.contains(root)) continue;
    if (!IsUserVolume(root, QString::fromUtf8(volume.fileSystemType()))) continue;
    const std::string path = NativeFromQ(root);
    if (!FolderExists(path)) continue;  // a file bind-mounted by a container
    seen.insert(root);
    // A volume without a name is labelled with its mount path.
    const QString label = volume.name().isEmpty() ? root : volume.name();
    roots.push_back({label, path, QIcon::fromTheme("drive-removable-media", drive)});
  }
  return roots;
}

}  // namespace quenlar
