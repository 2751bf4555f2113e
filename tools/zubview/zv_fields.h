// The fields of a plot header and of a feature header by name, as the dump
// lists them and the diff names them.
#pragma once

#include "plot_format.h"

struct ZV_FIELD {
    int offset;
    int size; // 1, 2 or 4, 8 for the double
    const char* name;
};

// The labels name the writer's margins by value.
static_assert(zub3::detail::EXTENT_MARGIN == 200 && zub3::detail::VIEW_MARGIN == 500);
constexpr ZV_FIELD zv_header_fields[] = {
    {zub3::PH_MARK_0, 2, "mark (4)"},
    {zub3::PH_MARK_2, 2, "mark (0)"},
    {zub3::PH_EXT_MIN_X, 4, "job extent min x"},
    {zub3::PH_EXT_MIN_Y, 4, "job extent min y"},
    {zub3::PH_EXT_MAX_X, 4, "job extent max x + 200"},
    {zub3::PH_EXT_MAX_Y, 4, "job extent max y + 200"},
    {zub3::PH_JOB_MEASURE, 8, "job measure"},
    {zub3::PH_FEATURE_COUNT, 2, "feature starts + 1"},
    {zub3::PH_MARK_46, 2, "mark (4)"},
    {zub3::detail::PH_ZERO_48, 4, "zero"},
    {zub3::detail::PH_ZERO_52, 4, "zero"},
    {zub3::PH_MAX_X_RAW, 4, "job extent max x"},
    {zub3::detail::PH_ZERO_60, 4, "zero"},
    {zub3::PH_VIEW_X, 4, "view x (min x - 500)"},
    {zub3::PH_VIEW_Y, 4, "view y (min y - 500)"},
    {zub3::PH_VIEW_W, 4, "view width"},
    {zub3::PH_VIEW_H, 4, "view height"},
    {zub3::PH_MARK_80, 2, "mark (1)"},
};

// Reserved header ranges that the writer leaves zero: between the measure
// (a double) and the feature count, and after the last mark.
struct ZV_RANGE {
    int from, to;
};
constexpr ZV_RANGE zv_zero_ranges[] = {{zub3::PH_JOB_MEASURE + 8, zub3::PH_FEATURE_COUNT},
                                       {zub3::PH_MARK_80 + 2, zub3::PLOT_HDR_SIZE}};

// The feature header (FEAT_HDR), field by field.
constexpr ZV_FIELD zv_feature_fields[] = {
    {0, 1, "kind"},       {1, 1, "constant (2)"}, {2, 2, "constant (128)"}, {4, 2, "zero"},
    {6, 2, "zero"},       {8, 2, "constant (1)"}, {10, 2, "zero"},          {12, 4, "origin x"},
    {16, 4, "origin y"},  {20, 2, "points"},      {22, 2, "box min x"},     {24, 2, "box min y"},
    {26, 2, "box max x"}, {28, 2, "box max y"},   {30, 2, "data length"},
};
