#pragma once

// Resource identifiers, shared by the resource script and the code.
#define IDI_TAVIK_UPDATE 1
#define IDB_PAGE_INTRODUCTION 101
#define IDB_PAGE_CONNECTION 102
#define IDB_PAGE_UPDATE 103
#define IDB_PAGE_SUCCESS 104
#define IDB_PAGE_FAIL 105
#define IDB_HEADER 110
#define IDB_BUTTON_CANCEL 120
#define IDB_BUTTON_RESTART 121
#define IDB_BUTTON_NEXT 122
#define IDB_BUTTON_CLOSE 123
