// The fields of a plot header and of a feature header by name, as the dump
// lists them and the diff names them.
#pragma once

#include "plot_format.h"

struct ZV_FIELD {
    int offset;
    int size; // 1, 2 or 4, 8 for the double
    const char* name;
};

constexpr ZV_FIELD zv_header_fields[] = {
    {0, 2, "mark (4)"},
    {2, 2, "mark (0)"},
    {zub3::PH_EXT_MIN_X, 4, "job extent min x"},
    {zub3::PH_EXT_MIN_Y, 4, "job extent min y"},
    {zub3::PH_EXT_MAX_X, 4, "job extent max x + 200"},
    {zub3::PH_EXT_MAX_Y, 4, "job extent max y + 200"},
    {zub3::PH_JOB_MEASURE, 8, "job measure"},
    {zub3::PH_FEATURE_COUNT, 2, "feature starts + 1"},
    {46, 2, "mark (4)"},
    {48, 4, "zero"},
    {52, 4, "zero"},
    {zub3::PH_MAX_X_RAW, 4, "job extent max x"},
    {60, 4, "zero"},
    {zub3::PH_VIEW_X, 4, "view x (min x - 500)"},
    {zub3::PH_VIEW_Y, 4, "view y (min y - 500)"},
    {zub3::PH_VIEW_W, 4, "view width"},
    {zub3::PH_VIEW_H, 4, "view height"},
    {80, 2, "mark (1)"},
};

// Reserved header ranges that the writer leaves zero.
struct ZV_RANGE {
    int from, to;
};
constexpr ZV_RANGE zv_zero_ranges[] = {{28, 44}, {82, zub3::PLOT_HDR_SIZE}};

// The feature header (FEAT_HDR), field by field.
constexpr ZV_FIELD zv_feature_fields[] = {
    {0, 1, "kind"},       {1, 1, "constant (2)"}, {2, 2, "constant (128)"}, {4, 2, "zero"},
    {6, 2, "zero"},       {8, 2, "constant (1)"}, {10, 2, "zero"},          {12, 4, "origin x"},
    {16, 4, "origin y"},  {20, 2, "points"},      {22, 2, "box min x"},     {24, 2, "box min y"},
    {26, 2, "box max x"}, {28, 2, "box max y"},   {30, 2, "data length"},
};
