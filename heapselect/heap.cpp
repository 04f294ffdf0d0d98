// The 1-based max-heap: its routines as their steps go; heap_sift.h holds
// the sifts, which say how fast.
#include "heap.h"

#include <cstdio>

#include "heap_sift.h"

using heapsift::build_subtree;
using heapsift::sift_down;
using heapsift::sift_from_root;

void percolateDown(Heap* heap, int i) {
  // Comparing i with size / 2, not 2i with size, keeps clear of overflow.
  if (i < 1 || i > heap->size / 2) return;
  sift_down(heap->array, heap->size, i, heap->array[i]);
}

int removeMax(Heap* heap) {
  int* a = heap->array;
  const int top = a[1];
  const int x = a[heap->size];
  const int size = --heap->size;
  sift_from_root(a, size, x);  // with size 0, only puts x back at position 1
  return top;
}

void buildHeap(Heap* heap) {
  heap->size = heap->length;
  if (heap->size >= 2) build_subtree(heap->array, heap->size, 1);
}

void printHeap(const Heap* heap) {
  std::printf("\n**** AFFICHAGE HEAP ****\n");
  for (int i = 1; i <= heap->size; ++i) std::printf("%d ", heap->array[i]);
  std::printf("\n");
}

void printParent(const Heap* heap, int i) {
  std::printf("\n** PARENT OF %d **\n: %d\n", i, heap->array[parent(i)]);
}

void printLeft(const Heap* heap, int i) {
  std::printf("\n** LEFT OF %d **\n: %d\n", i, heap->array[left(i)]);
}

void printRight(const Heap* heap, int i) {
  std::printf("\n** RIGHT OF %d **\n: %d\n", i, heap->array[right(i)]);
}
