// Turns the loaded job (stParam, pcArray) into the blocks of a plot file:
// features, contour records, curve control records, circles, and the plot
// header. All state is module-level and fixed in size; nothing is allocated
// during a conversion.
#pragma once

#include "jtx_read.h"
#include "plot_format.h"

#include <cstdint>
#include <cstdio>

// The largest block a job can make: a circle (five points, four curves), then
// every further record a curve point with its control record; the first
// segment's reserved slot holds one of those control records. Eight bytes to
// spare on top.
constexpr int CIRCLE_DATA_SIZE = 5 * CONTOUR_REC_SIZE + 4 * CTL_REC_SIZE;
constexpr int OUT_ARRAY_SIZE = FEAT_HDR_SIZE + CIRCLE_DATA_SIZE +
                               (MAX_JOB_RECS - 1) * (CONTOUR_REC_SIZE + CTL_REC_SIZE) +
                               CTL_REC_SIZE;

// Output buffers.
extern uint8_t stPlthdr[PLOT_HDR_SIZE];
extern uint8_t cOutarray[OUT_ARRAY_SIZE];
extern uint8_t* cOutbuffstart;
extern uint8_t* cOutbuff;
extern FEAT_HDR stFeat;
extern CONTOUR_REC stContour;
extern CTL_REC stBctl;

// Builder state.
extern int16_t iFirst_feature;
extern int16_t iCurve_pending;
extern int16_t iRec_index;
extern int16_t iWin_count;
extern double stPt_window[8]; // four points, x then y, oldest first
extern double stPt_first[6];  // the contour's first three points
extern double dCtl_out[4];
extern JOB_REC stPrev_rec;
extern CONTOUR_REC stPrev_contour;
extern uint8_t* pcCtl_slot;
extern uint8_t* pcSlot_point;
extern int16_t iFirst_arc;
extern uint8_t cMode_neighbours;
extern uint8_t cMode_tangents;

// Converts the loaded job into the open file, which holds the 256-byte
// header placeholder; appends every block and the closing block and fills
// stPlthdr. 1, or 0 after a reported incomplete block write.
int16_t convert_job_data(FILE* file);

// Puts the values a job inherits from the one before it back as at program
// start: for tests and fuzzing, whose jobs must not depend on what ran before.
void forget_previous_job();

void init_plot_buffers();
void put_contour_point();
// Appends stContour scrambled with *index, then counts *index up; the
// builder's running index and the circle's own both come through here.
void append_contour_record(int16_t* index);
void put_control_record();
int16_t write_block(FILE* file, uint32_t n);
void finish_plot_header();
void extend_job_extent(int32_t x, int32_t y);
int16_t near_point(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void next_curve_mode(uint8_t type);
void find_feature_origin(int16_t index);

void put_curve_segment(int16_t neighbours, int16_t tangents);
void fit_first_segment(uint8_t* slot, int16_t neighbours, int16_t tangents, int16_t closed);

// Little-endian access to the plot header.
int16_t plthdr_get16(int offset);
int32_t plthdr_get32(int offset);
void plthdr_put32(int offset, int32_t value);
void plthdr_put16(int offset, int16_t value);
