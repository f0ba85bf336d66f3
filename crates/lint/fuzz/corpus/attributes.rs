#![cfg(test)]
mod m { //! trellic-lint: hot-path
 fn f() { let s = "\u{e4}\x41"; unsafe { g(r#"x"#) } } }
