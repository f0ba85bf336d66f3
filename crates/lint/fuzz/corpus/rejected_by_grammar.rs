fn f(t: T) {
    let v = try!(g(&raw));
    match t { crate::L { #[cfg(a)] inner: x, .. } => x, }
}
macro_rules! m { ($a:tt ~ $b:tt) => {}; ([$]) => {}; }
struct S where u8: Copy;
