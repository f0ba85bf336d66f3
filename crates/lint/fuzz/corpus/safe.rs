//! Safety classification: **SAFE**
struct S { e: Box<dyn A + Send> }
fn f(x: Option<u8>) -> u8 { x.unwrap(); todo!() }
