#pragma once

// Where a station object shows its sector table: a list view with one row per sector. The view is
// a control of whoever owns the window; the station object only adds, writes and frees rows.

#include <string>

namespace station {

class TSector;

// One row of the view: a caption, an indexed list of cell texts and a data pointer.
class ISectorRow {
 public:
  virtual ~ISectorRow() = default;

  virtual void SetCaption(const std::string& aCaption) = 0;
  // The cells behind the caption.
  virtual int CellCount() const = 0;
  // aIndex lies in 0 .. CellCount() - 1.
  virtual std::string Cell(int aIndex) const = 0;
  virtual void SetCell(int aIndex, const std::string& aText) = 0;
  virtual void AppendCell(const std::string& aText) = 0;
  virtual void SetData(TSector* aSector) = 0;
};

// The view's row collection.
class IRowSink {
 public:
  virtual ~IRowSink() = default;

  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Frees every row.
  virtual void Clear() = 0;
  // A new row at the end, owned by the view; null when the view cannot add one.
  virtual ISectorRow* AddRow() = 0;
  // Frees a row that AddRow returned and removes it from the view.
  virtual void FreeRow(ISectorRow* aRow) = 0;
};

}  // namespace station
