// SAFETY: fine
unsafe impl Send for S {}
/// # Safety
pub unsafe fn g() { unsafe { h() } }
fn a() { b() }
fn b() { a() }
