#pragma once
// Failure codes of the component family.
#include "qxcom/types.h"

// An output media or format object cannot be created.
constexpr HRESULT QX_E_CANNOT_CREATE_OBJECT = static_cast<HRESULT>(0x80040302);
// Not a readable QuickTime or MP4 container.
constexpr HRESULT QX_E_NOT_QUICKTIME = static_cast<HRESULT>(0x80040304);
// The output file cannot be created.
constexpr HRESULT QX_E_CANNOT_CREATE_FILE = static_cast<HRESULT>(0x80040305);
// The file holds protected sample entries.
constexpr HRESULT QX_E_PROTECTED_CONTENT = static_cast<HRESULT>(0x80040406);
