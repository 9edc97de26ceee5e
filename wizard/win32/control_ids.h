#pragma once

// The window's class and its controls' identifiers. A program that drives the window from outside
// (the tests' driver, an accessibility tool) finds the controls by these, so they never change
// meaning.
namespace wizard::win32 {

inline constexpr wchar_t kMainFormClass[] = L"TavikUpdateMainForm";

// The controls of one page share the tens of their identifier: identifier / 10 == the page's base / 10.
enum TControlId : int {
  // The grey header: the current page's caption and the picture at its right.
  idHeaderCaption = 100,
  idHeaderPicture = 101,
  // The four buttons, left to right as the user meets them.
  idCancel = 200,
  idReStart = 201,
  idNext = 202,
  idClose = 203,
  idIntroductionPage = 300,
  idIntroductionPicture = 301,
  idIntroductionMain = 302,
  idUpdateSameVersion = 303,
  idFirmwareOnly = 304,
  idIntroductionHint = 305,
  idConnectionPage = 310,
  idConnectionPicture = 311,
  idConnectionMain = 312,
  idConnectionStep1 = 313,
  idConnectionStep2 = 314,
  idConnectionStep3 = 315,
  idConnectionHint = 316,
  idUpdatePage = 320,
  idUpdatePicture = 321,
  idUpdateMain = 322,
  idProgressLabel = 323,
  idProgressBar = 324,
  idUpdateInfo = 325,
  idUpdateHint = 326,
  idSuccessPage = 330,
  idSuccessPicture = 331,
  idSuccessMain = 332,
  idSuccessHint = 333,
  idFailPage = 340,
  idFailPicture = 341,
  idFailMain = 342,
  idFailText = 343,
  idFailHint = 344,
};

}  // namespace wizard::win32
