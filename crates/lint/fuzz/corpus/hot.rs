/// Fills the frame.
/// trellic-lint: hot-path
pub fn fill(frame: &mut Vec<u8>, byte: u8) -> String {
    frame.push(byte);
    format!("{}", frame.len())
}

/// trellic-lint: hot-path-realloc-free
pub fn scratch() -> usize {
    let buffer: Vec<u8> = Vec::with_capacity(64);
    buffer.capacity()
}

pub fn cold() -> Vec<u8> {
    Vec::with_capacity(8)
}
