/*
 * One shared count of live guards: only the first sets the wait cursor, only the last restores it.
 */
#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace quenlar {

namespace {
int gBusyCount = 0;
}  // namespace

TBusyCursor::TBusyCursor() {
  if (gBusyCount++ == 0) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor() {
  if (--gBusyCount == 0) QGuiApplication::restoreOverrideCursor();
}

int TBusyCursor::Count() { return gBusyCount; }

}  // namespace quenlar
