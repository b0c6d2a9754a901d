// A 64 × 64 player skin drawn for the kit page: a face at (8, 8) and a band on the hat layer.
export const KIT_FACE_SKIN =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAAb0lEQVR42u3SsQ1AUBQFUGsYQqNWqw1hCDGDuYSpyJdQoZPgnZPc5Hc/7+ZmGQDAhbrIl7s8/v/cL3f5fQGvWMA4tKcJUcDV8XtCFJBUzXQcnd5JmALCL2BPV5dbwhYQcgEAAAAAAAAAAAAAAMDnrLUurMu4DZ9DAAAAAElFTkSuQmCC';
