// A binary max-heap of ints laid over an array that its user owns, with
// 1-based positions: the parent of i is i / 2, its children 2i and 2i + 1,
// and position 0 is never part of the heap.
//
// After buildHeap and after every removeMax, every element at positions 2 to
// size is no greater than its parent, so position 1 holds a largest element.
// Comparisons are strict: an element moves below a child only when that
// child is strictly greater, and of two equal children the left one is
// taken. Positions size + 1 to length keep whatever they last held. The heap
// never allocates and never copies the array; nothing here blocks.
#pragma once

struct Heap {
  int size;    // elements now in the heap, at positions 1 to size
  int length;  // elements the array holds, at positions 1 to length
  int* array;  // room for length + 1 ints; owned by the heap's user
};

inline int parent(int i) { return i / 2; }
inline int left(int i) { return 2 * i; }
inline int right(int i) { return 2 * i + 1; }

// Moves the element at position i down until no child below it is strictly
// greater. Requires heap order in the subtrees of i's children. A position
// whose left child lies beyond size, or a position below 1, changes nothing.
void percolateDown(Heap* heap, int i);

// Removes and returns the largest element: the element at position size
// takes its place and sinks, size decreases by 1, and position size + 1 still
// holds the element that moved. Requires size >= 1 (not checked).
int removeMax(Heap* heap);

// Sets size to length and puts positions 1 to length in heap order, in time
// linear in length. Lengths of 0 and 1 leave the array as it is.
void buildHeap(Heap* heap);

// Inspection on standard output: the heading line and the elements at
// positions 1 to size, each followed by one blank, then a newline.
void printHeap(const Heap* heap);

// Position i and the element of its parent, left or right child. The
// relative must lie within the array (not checked); it is meaningful only
// within the heap.
void printParent(const Heap* heap, int i);
void printLeft(const Heap* heap, int i);
void printRight(const Heap* heap, int i);
