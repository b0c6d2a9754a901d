/** The request body parsed as JSON, or null when it is not JSON. */
export function jsonOf(request) {
  try {
    return request.json;
  } catch {
    return null;
  }
}
