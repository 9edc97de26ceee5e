/*
 * Implements the row and sink interfaces over plain vectors, so a test can read captions, cells
 * and write counts after the station object has worked on them. The sink owns the rows and hands
 * out raw pointers, which survive the adding of further rows and end with FreeRow or Clear. The
 * log holds the sink calls in order; text changes show only in the counters of the row concerned.
 */
#pragma once

// A sector table view in memory that logs what the station object does to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "station/row_sink.h"

namespace devicetest {

class TFakeRow : public station::ISectorRow {
 public:
  void SetCaption(const std::string& aCaption) override {
    Caption = aCaption;
    ++CaptionWrites;
  }
  int CellCount() const override { return static_cast<int>(Cells.size()); }
  std::string Cell(int aIndex) const override { return Cells.at(static_cast<std::size_t>(aIndex)); }
  void SetCell(int aIndex, const std::string& aText) override {
    // A cell has to be appended before it can be overwritten; at() throws for an index beyond the
    // last one.
    Cells.at(static_cast<std::size_t>(aIndex)) = aText;
    CellWrites.at(static_cast<std::size_t>(aIndex)) += 1;
  }
  void AppendCell(const std::string& aText) override {
    Cells.push_back(aText);
    CellWrites.push_back(1);
  }
  void SetData(station::TSector* aSector) override { Data = aSector; }
  void ResetWriteCounts() {
    CaptionWrites = 0;
    std::fill(CellWrites.begin(), CellWrites.end(), 0);
  }

  std::string Caption;
  std::vector<std::string> Cells;
  std::vector<int> CellWrites;  // per cell: how often it was written (appended or overwritten)
  int CaptionWrites = 0;
  station::TSector* Data = nullptr;
  int Id = 0;
};

class TFakeRowSink : public station::IRowSink {
 public:
  void BeginUpdate() override { Log.push_back("BeginUpdate"); }
  void EndUpdate() override { Log.push_back("EndUpdate"); }
  void Clear() override {
    Log.push_back("Clear");
    Rows.clear();
  }
  station::ISectorRow* AddRow() override {
    auto row = std::make_unique<TFakeRow>();
    // Numbers go on after Clear, so one in the log never means two rows.
    row->Id = ++fLastId;
    Log.push_back("AddRow " + std::to_string(row->Id));
    Rows.push_back(std::move(row));
    return Rows.back().get();
  }
  void FreeRow(station::ISectorRow* aRow) override {
    const auto found =
        std::find_if(Rows.begin(), Rows.end(), [aRow](const auto& aOwned) { return aOwned.get() == aRow; });
    // A failed assertion returns from this function, so end() is neither dereferenced nor erased.
    ASSERT_NE(found, Rows.end()) << "freeing a row the view does not hold";
    Log.push_back("FreeRow " + std::to_string((*found)->Id));
    Rows.erase(found);
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& row : Rows)
      captions.push_back(row->Caption);
    return captions;
  }

  std::vector<std::unique_ptr<TFakeRow>> Rows;
  std::vector<std::string> Log;

 private:
  int fLastId = 0;
};

}  // namespace devicetest
