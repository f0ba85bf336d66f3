//! Helpers without a declared class.

pub fn read(p: *const u8) -> u8 {
    // SAFETY: callers pass a valid pointer
    unsafe { *p }
}

pub fn read_twice(p: *const u8) -> u8 {
    unsafe { *p }
}

pub unsafe fn raw(p: *const u8) -> u8 {
    *p
}

/// Reads one byte.
///
/// # Safety
/// `p` must be valid.
pub unsafe fn documented(p: *const u8) -> u8 {
    *p
}

pub struct Plain;
unsafe impl Send for Plain {}

// Not a SAFE crate: trait objects and unwraps are allowed here.
pub fn dynamic() -> Box<dyn Fn() -> u8> {
    Box::new(|| Some(1).unwrap())
}
